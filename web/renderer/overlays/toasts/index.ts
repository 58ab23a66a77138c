export {
  showToast,
  dismissToast,
  toastsAtom,
  MAX_TOASTS,
  DEFAULT_TOAST_DURATION,
  type Toast,
  type ToastOptions,
  type ToastType,
} from './toasts';
export { ToastHost } from './toast-host';
