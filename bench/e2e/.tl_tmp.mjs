import { Desktop, XServer, make_folders } from '../../tests/e2e/gtk_harness.mjs';
const server = new XServer();
await server.start();
for (let i = 0; i < Number(process.argv[2] ?? 2); i++) {
  const app = new Desktop(server);
  await app.start({ folders: await make_folders('talvenix-tl-') });
  await new Promise((r) => setTimeout(r, 1500));
  const log = await app.log();
  console.log(`--- start ${i}`);
  for (const line of log.split('\n').slice(0, 80)) console.log(line.replace(/^\[[^\]]*\] ?/, (m) => m.slice(12, 25) + ' '));
  await app.stop();
}
await server.stop();
