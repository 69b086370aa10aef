import { create } from 'zustand';

export type ToastKind = 'info' | 'success' | 'error';

export interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

export interface ToastOptions {
  /** Lifetime in milliseconds; 0 or less keeps the toast until it is closed. */
  duration?: number;
}

export interface ConfirmRequest {
  title: string;
  message?: string;
  confirmLabel?: string;
  danger?: boolean;
}

export interface OpenConfirm {
  /** Grows per question, so the dialog can tell a newer question from the one it shows. */
  seq: number;
  request: ConfirmRequest;
  settle: (answer: boolean) => void;
}

export interface ToastState {
  toasts: Toast[];
  confirm: OpenConfirm | null;
  show: (kind: ToastKind, message: string, options?: ToastOptions) => number;
  dismiss: (id: number) => void;
  ask: (request: ConfirmRequest) => Promise<boolean>;
  answer: (value: boolean) => void;
}

export const MAX_TOASTS = 5;

export const DEFAULT_LIFETIME_MS: Record<ToastKind, number> = {
  info: 4000,
  success: 2500,
  error: 7000,
};

export const useToastStore = create<ToastState>()((set, get) => {
  let lastId = 0;
  let lastSeq = 0;
  const timers = new Map<number, ReturnType<typeof setTimeout>>();

  const stopTimer = (id: number) => {
    const timer = timers.get(id);
    if (timer !== undefined) {
      clearTimeout(timer);
      timers.delete(id);
    }
  };

  return {
    toasts: [],
    confirm: null,

    show(kind, message, options) {
      const id = ++lastId;
      const all = [...get().toasts, { id, kind, message }];
      const dropped = all.slice(0, Math.max(0, all.length - MAX_TOASTS));
      for (const toast of dropped) stopTimer(toast.id);
      set({ toasts: all.slice(-MAX_TOASTS) });
      const lifetime = options?.duration ?? DEFAULT_LIFETIME_MS[kind];
      if (lifetime > 0) {
        timers.set(
          id,
          setTimeout(() => get().dismiss(id), lifetime),
        );
      }
      return id;
    },

    dismiss(id) {
      stopTimer(id);
      const { toasts } = get();
      if (toasts.some((t) => t.id === id)) set({ toasts: toasts.filter((t) => t.id !== id) });
    },

    ask(request) {
      // One question at a time: the newest wins and the older caller hears "no".
      get().answer(false);
      return new Promise<boolean>((resolve) => {
        set({ confirm: { seq: ++lastSeq, request, settle: resolve } });
      });
    },

    answer(value) {
      const open = get().confirm;
      if (!open) return;
      set({ confirm: null });
      open.settle(value);
    },
  };
});
