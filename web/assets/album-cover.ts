import albumCoverUrl from './album-cover.jpg';

// Shown wherever a track or sheet has no artwork or its picture fails to load.
export const defaultAlbumCover: string = albumCoverUrl;
