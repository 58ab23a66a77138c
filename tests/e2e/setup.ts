// Runs in every whole-app test file.
import { afterAll } from 'vitest';
import { stopLeftoverApps } from './harness';

// Registered before the file's own hooks, so it runs after them: it only stops what they missed.
afterAll(stopLeftoverApps);
