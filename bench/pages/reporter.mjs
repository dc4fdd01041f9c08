// Prints the page benchmarks' figures by the formula every other benchmark uses (../stats.mjs), from
// the samples vitest keeps: one line per benchmark, and the errors of any that failed.
import { summary } from '../stats.mjs';

export default class StatsReporter {
  onTestRunEnd(modules, unhandled) {
    for (const module of modules) {
      console.log(module.moduleId);
      for (const test of module.children.allTests()) {
        const { state, errors } = test.result();
        const samples = test.task.result?.benchmark?.samples ?? [];
        if (state === 'failed')
          console.log(`  ${test.fullName}: failed\n${errors.map((e) => e.stack ?? e.message).join('\n')}`);
        else console.log(`  ${test.fullName}: ${summary(samples, { digits: 3 })}`);
      }
      for (const e of module.errors()) console.log(`  ${e.stack ?? e.message}`);
    }
    for (const e of unhandled) console.log(e.stack ?? e.message);
  }
}
