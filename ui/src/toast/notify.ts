import { useToastStore, type ConfirmRequest, type ToastKind, type ToastOptions } from './toastStore';

const shower =
  (kind: ToastKind) =>
  (message: string, options?: ToastOptions): number =>
    useToastStore.getState().show(kind, message, options);

/** The one way views report outcomes; each function returns the toast's id. */
export const notify = {
  info: shower('info'),
  success: shower('success'),
  error: shower('error'),
};

/** Resolves to true only when the user confirms; a newer question answers this one false. */
export function askConfirm(request: ConfirmRequest): Promise<boolean> {
  return useToastStore.getState().ask(request);
}
