import { useLocation } from 'react-router';
import { PlayerBarView } from './PlayerBar';
import { playerBarControls, usePlayerBarModel } from './player-link';

export function PlayerBar() {
  const { pathname } = useLocation();
  return <PlayerBarView model={usePlayerBarModel()} controls={playerBarControls} page={pathname} />;
}
