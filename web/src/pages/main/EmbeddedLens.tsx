// The Lens inside the main window, over its pages: pasted and dropped pictures, reopened moments and
// the sample scene.
import { LensView } from '../overlay/LensView';
import { close_embedded_lens } from './ui_state';

export function EmbeddedLens() {
  return <LensView onClose={close_embedded_lens} />;
}
