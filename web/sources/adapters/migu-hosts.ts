// Migu hosts by role.
export interface MiguHosts {
  referer: string;
  /** Search. */
  app: string;
  /** The listening endpoint that answers a redirect to the audio address. */
  play: string;
  /**
   * The listening endpoint wants an account id. This player sends no account of the platform,
   * so without one the resolver steps aside and the source script resolves Migu tracks itself.
   */
  listenUserId: string | null;
}

export const MIGU_HOSTS: MiguHosts = {
  referer: 'https://music.migu.cn/',
  app: 'https://pd.musicapp.migu.cn',
  play: 'https://app.pd.nf.migu.cn',
  listenUserId: null,
};
