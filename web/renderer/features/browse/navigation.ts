// Addresses of the browse pages; every path segment is URI-component encoded.
const seg = encodeURIComponent;

export const browsePaths = {
  search: (query: string) => `/search/${seg(query)}`,
  toplist: () => '/toplist',
  toplistDetail: (platform: string) => `/toplist-detail/${seg(platform)}`,
  recommendSheets: () => '/recommend-sheets',
  musicSheet: (platform: string, id: string | number) => `/musicsheet/${seg(platform)}/${seg(String(id))}`,
  album: (platform: string, id: string | number) => `/album/${seg(platform)}/${seg(String(id))}`,
  artist: (platform: string, id: string | number) => `/artist/${seg(platform)}/${seg(String(id))}`,
  localSheet: (id: string) => `/local-sheet/${seg(id)}`,
};
