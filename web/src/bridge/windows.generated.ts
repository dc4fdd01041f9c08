// The windows' labels as the pages use them, printed from the native window definitions
// (native/shell/app_context.cpp). Do not edit: change the definitions, then run
// `cmake --build build --target command_types`.

/** Every window's label, main first. */
export const WINDOW_LABELS = [
  'main',
  'overlay',
  'popup',
] as const;

export type WindowLabel = (typeof WINDOW_LABELS)[number];
