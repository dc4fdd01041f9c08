// A page of the main window whose feature is not in this build yet.
import { Construction } from 'lucide-react';
import { Card, EmptyState } from '../../ui/kit';
import { Page, PageHeader } from '../../ui/page';

export function Placeholder({ title }: { title: string }) {
  return (
    <Page>
      <PageHeader title={title} />
      <Card>
        <EmptyState icon={<Construction className="size-5" />} title="Coming soon" body="This page is on its way." />
      </Card>
    </Page>
  );
}
