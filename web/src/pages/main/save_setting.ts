// A setting changed by a control that does not wait for it.
import { error_message } from '../../bridge';
import { SettingsMirror, type SettingsPatch } from '../../stores/settings';
import { toast } from '../../ui/kit';

/** `update` for controls that do not wait for it: a failure is told to the user. Never rejects. */
export async function save_setting(patch: SettingsPatch): Promise<void> {
  try {
    await SettingsMirror.getState().update(patch);
  } catch (error) {
    toast.error("Couldn't save the setting", { description: error_message(error) });
  }
}
