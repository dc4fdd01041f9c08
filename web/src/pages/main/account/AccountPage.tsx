// The settings route while the settings page is not in this build: the account section on its own.
import { Card, SectionTitle } from '../../../ui/kit';
import { Page, PageHeader } from '../../../ui/page';
import { AccountPanel } from './AccountPanel';

export function AccountPage() {
  return (
    <Page>
      <PageHeader title="Settings" />
      <SectionTitle>Account</SectionTitle>
      <Card className="p-5">
        <AccountPanel />
      </Card>
    </Page>
  );
}
