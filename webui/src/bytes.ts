// Byte strings travel as standard base64 text; the page shows and takes them
// as hex.

export function toBase64(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(bin);
}

// The service answers JSON null for an empty byte string.
export function fromBase64(text: string | null | undefined): Uint8Array {
  if (!text) return new Uint8Array(0);
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

export function utf8(text: string): Uint8Array {
  return new TextEncoder().encode(text);
}

// Text up to the first zero byte, as the board's fixed text fields hold it.
export function cText(bytes: Uint8Array): string {
  const end = bytes.indexOf(0);
  return new TextDecoder().decode(end < 0 ? bytes : bytes.subarray(0, end));
}

export function toHex(bytes: Uint8Array, sep = ' '): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(sep);
}

// Accepts "01 ab", "01ab", "0x01,0xab", "1 a" and mixtures: a piece is one
// digit (one byte) or pairs of digits. Anything else throws with the
// offending piece named.
export function parseHex(text: string): Uint8Array {
  const out: number[] = [];
  for (const piece of text.split(/[\s,;:]+/).filter(Boolean)) {
    const digits = piece.replace(/^0x/i, '');
    if (!/^[0-9a-f]+$/i.test(digits) || (digits.length > 1 && digits.length % 2 !== 0)) {
      throw new Error(`"${piece}" is not hex bytes`);
    }
    if (digits.length === 1) out.push(parseInt(digits, 16));
    else for (let i = 0; i < digits.length; i += 2) out.push(parseInt(digits.slice(i, i + 2), 16));
  }
  return Uint8Array.from(out);
}

// Integers typed by a person: decimal, or hex with 0x, with an optional sign.
export function parseInteger(text: string): number {
  const t = text.trim();
  const m = /^([+-]?)(0x[0-9a-f]+|\d+)$/i.exec(t);
  if (!m) throw new Error(`"${text}" is not an integer`);
  const n = Number(m[2]) * (m[1] === '-' ? -1 : 1);
  if (!Number.isSafeInteger(n)) throw new Error(`"${text}" is too large`);
  return n;
}

export function hexNumber(n: number, width = 0): string {
  return '0x' + (n >>> 0).toString(16).padStart(width, '0');
}
