import { PlayerBarView } from './PlayerBar';
import { playerBarControls, usePlayerBarModel } from './player-link';

export function PlayerBar() {
  return <PlayerBarView model={usePlayerBarModel()} controls={playerBarControls} />;
}
