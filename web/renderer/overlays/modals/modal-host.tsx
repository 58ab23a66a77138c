import { useAtomValue } from 'jotai';
import { closeModal, getModalView, modalStackAtom } from './modal-stack';

// Only the top dialog is mounted: one hidden under another starts fresh when it shows again.
export function ModalHost() {
  const stack = useAtomValue(modalStackAtom);
  const top = stack.at(-1);
  if (!top) return null;
  const View = getModalView(top.name);
  if (!View) return null;
  const name = top.name;
  // The view is looked up from the registry, not created here; `key` remounts it per dialog.
  // eslint-disable-next-line react-hooks/static-components
  return <View key={name} {...top.props} close={() => closeModal(name)} />;
}
