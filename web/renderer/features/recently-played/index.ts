export { RecentlyPlayedPage } from './recently-played-page';
