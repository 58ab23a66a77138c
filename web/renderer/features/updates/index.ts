import { UpdateModal } from './update-modal';

export { UpdateModal, type UpdateModalProps } from './update-modal';

export const updateModals = { UpdateModal };
