/** Loads the end-to-end test hook when a harness asked for it; nothing otherwise. */
export function load_test_hook(): void {
  if (typeof window !== 'undefined' && (window as { __VORN_HARNESS__?: boolean }).__VORN_HARNESS__ === true) {
    import('./harness_hook').catch((error) => console.error('could not load the test hook', error));
  }
}
