import { useAtomValue } from 'jotai';
import { Suspense } from 'react';
import { ModalCoveredContext } from './modal-cover';
import { closeModal, getModalView, modalStackAtom } from './modal-stack';

// Every dialog on the stack stays mounted, so one that another covers comes back as it was left
// (a busy import still busy, typed text still there); only the top one is shown and hears keys.
export function ModalHost() {
  const stack = useAtomValue(modalStackAtom);
  return stack.map((entry, index) => {
    const View = getModalView(entry.name);
    if (!View) return null;
    const name = entry.name;
    return (
      <ModalCoveredContext.Provider key={name} value={index < stack.length - 1}>
        {/* A dialog may load on its first opening. */}
        <Suspense fallback={null}>
          <View {...entry.props} close={() => closeModal(name)} />
        </Suspense>
      </ModalCoveredContext.Provider>
    );
  });
}
