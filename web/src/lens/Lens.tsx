/** The Lens interface, shared by the overlay and the main window. It draws nothing yet. */
export default function Lens() {
  return null;
}
