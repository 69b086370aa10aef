export { askConfirm, notify } from './notify';
export { errorText } from './errorText';
export { ToastView } from './ToastView';
export {
  DEFAULT_LIFETIME_MS,
  MAX_TOASTS,
  useToastStore,
} from './toastStore';
export type { ConfirmRequest, Toast, ToastKind, ToastOptions, ToastState } from './toastStore';
