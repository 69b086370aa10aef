export { invoke, invokeWithTexts } from './invoke';
export { dispatch, listen } from './events';
export type { IpcGlobal } from './events';
export { currentTransport, resetTransport, setTransport, webkitTransport } from './transport';
export { CLOSE_REQUESTED, appVersion, onCloseRequested } from './window';
export type {
  Envelope,
  EventHandler,
  InvokeArgs,
  IpcEvent,
  IpcMessage,
  Transport,
  UnlistenFn,
} from './types';
