import { useUpdateStore, bannerShown } from './updateStore';
import './updates.css';

/** Floats at the bottom right above the overlays: offers an update, shows its download. */
export function UpdateBanner() {
  const state = useUpdateStore();
  if (!bannerShown(state)) return null;
  const { status, version, progress, error, installUpdate, dismiss } = state;
  const downloading = status === 'downloading';

  let text: string;
  if (downloading)
    text = `Downloading Vespra ${version} · ${progress === null ? '…' : `${progress}%`}`;
  else if (status === 'error') text = `Update to ${version} failed: ${error}`;
  else text = `Vespra ${version} is available.`;

  return (
    <div
      className={`update-banner${status === 'error' ? ' update-banner-error' : ''}`}
      role="status"
    >
      <p className="update-banner-text">{text}</p>
      {downloading ? (
        <div
          className={`update-progress${progress === null ? ' update-progress-unknown' : ''}`}
          aria-hidden="true"
        >
          <div
            className="update-progress-bar"
            style={progress === null ? undefined : { width: `${progress}%` }}
          />
        </div>
      ) : (
        <div className="update-banner-actions">
          <button type="button" onClick={dismiss}>
            Later
          </button>
          <button type="button" className="button-primary" onClick={() => void installUpdate()}>
            {status === 'error' ? 'Retry' : 'Update and restart'}
          </button>
        </div>
      )}
    </div>
  );
}
