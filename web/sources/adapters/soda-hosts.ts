// Soda Music (汽水音乐) client identity. The platform's open SDK values (hosts, application and
// SDK identifiers, user agent) are not known to this project, so the search reports itself as
// unavailable until they are filled in here.

export interface SodaClient {
  /** Issues client tokens. */
  openHost: string | null;
  searchHost: string | null;
  imageHost: string | null;
  userAgent: string | null;
  /** Application ids and name, versions, channel, SDK ids, vehicle and device descriptors, etc. */
  params: Record<string, string | number> | null;
}

export const SODA_CLIENT: SodaClient = {
  openHost: null,
  searchHost: null,
  imageHost: null,
  userAgent: null,
  params: null,
};
