// The Lens interface, one chunk shared by the overlay window and the main window.
export { LensView, OverlayLayout, EmbeddedLayout } from './LensView';
export { WordPanel } from './WordPanel';
export { OverlayPage as default } from './OverlayPage';
