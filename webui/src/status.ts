// Statuses a reply's "ret" can carry that the page can name, from the call
// catalogue: the service's own, and those of the board's library that the
// catalogue lists, which another board's library may use otherwise.
import catalogue from 'tolvi-calls';

const NAMES = new Map(catalogue.statuses.map((s) => [s.value, s]));

export const isReporting = (ret: number) => NAMES.get(ret)?.reporting ?? false;

export function statusText(ret: number): string {
  const hex = '0x' + (ret >>> 0).toString(16);
  const known = NAMES.get(ret);
  return known ? `${known.label} (${ret})` : `status ${ret} (${hex})`;
}

// What a status means, for a tooltip.
export const statusMeaning = (ret: number) => NAMES.get(ret)?.meaning ?? '';
