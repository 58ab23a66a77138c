import { createContext } from 'react';

/** True for a dialog that another dialog covers: it stays mounted with its state, but hidden and deaf. */
export const ModalCoveredContext = createContext(false);
