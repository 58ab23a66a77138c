// Where a loader stands; shared by the pages' loaders and the status placeholder.
export enum RequestStatus {
  Idle = 'idle',
  Pending = 'pending',
  Done = 'done',
  Error = 'error',
}
