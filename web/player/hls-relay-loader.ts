import type { HlsConfig, Loader, LoaderCallbacks, LoaderConfiguration, LoaderContext } from 'hls.js';

type LoaderClass = new (config: HlsConfig) => Loader<LoaderContext>;

/**
 * hls.js settings that send every request (playlists, keys, segments) through the relay, which adds
 * the headers the source needs and answers with CORS. The request is opened on the relay address,
 * but hls.js keeps seeing the upstream address: relative entries of a playlist resolve against the
 * playlist's own address, hls.js's bookkeeping compares the addresses it asked for, and the relay's
 * token never shows up in hls.js's errors.
 */
export function relayedHlsConfig(
  base: LoaderClass,
  toRelay: (address: string) => string,
): Pick<HlsConfig, 'loader' | 'xhrSetup'> {
  class RelayedLoader extends base {
    override load(
      context: LoaderContext,
      config: LoaderConfiguration,
      callbacks: LoaderCallbacks<LoaderContext>,
    ): void {
      super.load(context, config, {
        ...callbacks,
        onSuccess: (response, stats, loaded, details) =>
          callbacks.onSuccess({ ...response, url: loaded.url }, stats, loaded, details),
      });
    }
  }
  return {
    loader: RelayedLoader,
    xhrSetup: (xhr, address) => xhr.open('GET', toRelay(address), true),
  };
}
