export { UpdateBanner } from './UpdateBanner';
export { UpdatesSection } from './UpdatesSection';
export { useUpdateStore } from './updateStore';
