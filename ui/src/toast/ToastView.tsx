import { useEffect, useId, useRef } from 'react';
import { useToastStore, type ConfirmRequest } from './toastStore';
import './ToastView.css';

function ConfirmDialog({ request }: { request: ConfirmRequest }) {
  const answer = useToastStore((s) => s.answer);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const headingId = useId();

  // Focus on the confirming button, so Enter confirms at once.
  useEffect(() => {
    confirmRef.current?.focus();
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      answer(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [answer]);

  return (
    <div className="overlay confirm-backdrop" onClick={() => answer(false)}>
      <div
        className="confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={headingId}
        onClick={(event) => event.stopPropagation()}
      >
        <h3 id={headingId}>{request.title}</h3>
        {request.message ? <p className="confirm-message">{request.message}</p> : null}
        <div className="confirm-actions">
          <button type="button" onClick={() => answer(false)}>
            Cancel
          </button>
          <button
            type="button"
            ref={confirmRef}
            className={request.danger ? 'confirm-danger' : 'confirm-primary'}
            onClick={() => answer(true)}
          >
            {request.confirmLabel ?? 'OK'}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The toast stack and the one confirmation dialog. */
export function ToastView() {
  const toasts = useToastStore((s) => s.toasts);
  const confirm = useToastStore((s) => s.confirm);
  const dismiss = useToastStore((s) => s.dismiss);

  return (
    <>
      {/* A newer question remounts the dialog, so focus moves to its button again. */}
      {confirm ? <ConfirmDialog key={confirm.seq} request={confirm.request} /> : null}
      <div className="toast-stack" role="status" aria-live="polite">
        {toasts.map((toast) => (
          <div key={toast.id} className={`toast toast-${toast.kind}`}>
            <span className="toast-message">{toast.message}</span>
            <button
              type="button"
              className="toast-close"
              title="Dismiss"
              aria-label="Dismiss"
              onClick={() => dismiss(toast.id)}
            >
              ✕
            </button>
          </div>
        ))}
      </div>
    </>
  );
}
