// The fake account and API services for a test file, started before its tests and closed after
// them, and the hooks that point the application at them.
import { after, before } from 'node:test';
import { startAccountService } from '../../tests/fakes/account_service.mjs';

// Adds the service addresses to `env` (the application's environment) once the fake runs;
// `services.fake` is the running fake.
export function useAccountServices(env) {
  const services = { fake: null };
  before(async () => {
    services.fake = await startAccountService();
    Object.assign(env, { VESPRA_TEST_CORE_URL: services.fake.origin, VESPRA_TEST_API_URL: services.fake.origin });
  });
  after(() => services.fake?.close());
  return services;
}
