// A React root in a fresh element for each test of a component test file.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface TestRoot {
  readonly host: HTMLElement;
  readonly root: Root;
  /** Renders into the root inside `act`. */
  render(node: ReactNode): void;
}

/**
 * Mounts a root before each test and unmounts it after, emptying the body too (dialogs and menus
 * portal their content there). After-hooks run newest first: a file whose own clean-up must follow the
 * unmount (a store reset, say) registers that clean-up before calling this.
 */
export function use_react_root(): TestRoot {
  let root: Root | undefined;
  let host: HTMLElement | undefined;
  beforeEach(() => {
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root?.unmount());
    document.body.innerHTML = '';
    root = undefined;
    host = undefined;
  });
  return {
    get host() {
      if (!host) throw new Error('no test is running');
      return host;
    },
    get root() {
      if (!root) throw new Error('no test is running');
      return root;
    },
    render(node) {
      act(() => this.root.render(node));
    },
  };
}
