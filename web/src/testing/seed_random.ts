// Every test file starts from the same random sequence, so a failure can be replayed.
import { beforeEach } from 'vitest';
import { seed_random } from '../lib/random';

beforeEach(() => seed_random(20_261_213));
