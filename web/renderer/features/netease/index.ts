export { NeteaseRecommendPage } from './netease-page';
