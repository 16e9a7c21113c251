// Readings are shown in the units the board's library reports them in: the
// simulated board's, which the usual boards share: degrees Celsius,
// millivolts, disk sizes in KiB, memory in MB.
export const fmtTemp = (v: number) => `${v} °C`;
export const fmtVolt = (v: number) => (Math.abs(v) >= 1000 ? `${(v / 1000).toFixed(3)} V` : `${v} mV`);
// Chart axes: short, the unit on every tick.
export const axisTemp = (v: number) => `${v} °C`;
export const axisVolt = (v: number) => `${Number((v / 1000).toFixed(3))} V`;

export function fmtKiB(kib: number): string {
  if (kib >= 1024 * 1024 * 10) return `${(kib / 1024 / 1024).toFixed(1)} GiB`;
  if (kib >= 1024 * 10) return `${(kib / 1024).toFixed(1)} MiB`;
  return `${kib} KiB`;
}

export function fmtDuration(seconds: number): string {
  if (seconds < 0) return `${seconds} s`;
  const d = Math.floor(seconds / 86400);
  const h = Math.floor((seconds % 86400) / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = Math.floor(seconds % 60);
  const hms = `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}:${String(s).padStart(2, '0')}`;
  return d ? `${d} d ${hms}` : hms;
}

// The core speed is a single-precision number: 1.7 arrives as 1.70000005.
export const fmtGHz = (v: unknown) => `${Number(Number(v).toFixed(3))} GHz`;
export const fmtMHz = (v: unknown) => `${v} MHz`;
export const fmtKB = (v: unknown) => `${v} KB`;
export const fmtMB = (v: unknown) => `${v} MB`;

// Link speeds come in Mbit/s; a negative or zero speed is a link that is down
// or does not say.
export const fmtLinkSpeed = (mbit: number) =>
  mbit <= 0 ? `unknown (${mbit})` : mbit >= 1000 && mbit % 1000 === 0 ? `${mbit / 1000} Gbit/s` : `${mbit} Mbit/s`;
