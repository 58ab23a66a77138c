export { defaultAlbumCover } from './album-cover';
