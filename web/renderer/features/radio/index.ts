export { RadioExplorerPage } from './radio-explorer-page';
