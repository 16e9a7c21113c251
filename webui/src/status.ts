// Statuses a reply's "ret" can carry that the page can name: the service's
// own, and those of the simulated board's library (65538, 65539), which
// another board's library may use otherwise.
const NAMES: Record<number, string> = {
  0: 'success',
  16: 'success',
  1: 'error',
  12: 'too large',
  65538: 'no such device',
  65539: 'value not accepted',
  65543: 'bad parameter',
  65545: 'wrong password',
};

export const isReporting = (ret: number) => ret === 0 || ret === 16;

export function statusText(ret: number): string {
  const hex = '0x' + (ret >>> 0).toString(16);
  const name = NAMES[ret];
  return name ? `${name} (${ret})` : `status ${ret} (${hex})`;
}
