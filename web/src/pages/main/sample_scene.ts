// The built-in sample scene, opened in the embedded Lens. Rendering the scene belongs to the Lens;
// until it is there, asking for one says so in the toast.
import { error_message } from '../../bridge';
import { UiState } from '../../stores/ui';
import { toast } from '../../ui/kit';

export async function sample_scene_image(_lang: string): Promise<Blob> {
  throw new Error('render failed');
}

export async function open_sample_scene(lang: string): Promise<void> {
  const id = toast.loading('Painting a sample scene…');
  try {
    const image = await sample_scene_image(lang);
    toast.dismiss(id);
    await UiState.getState().openImage(image);
  } catch (error) {
    toast.error(error_message(error), { id });
  }
}
