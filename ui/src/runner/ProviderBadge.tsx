import { PROVIDER_LABELS, providerOf } from '../models/prices';
import type { ModelResult } from '../models/records';

export function ProviderBadge({ result }: { result: Pick<ModelResult, 'provider' | 'model_id'> }) {
  const provider = providerOf(result);
  const known = Object.hasOwn(PROVIDER_LABELS, provider);
  return (
    <span className={`provider-badge ${known ? provider : 'custom'}`}>{known ? PROVIDER_LABELS[provider] : 'Custom'}</span>
  );
}
