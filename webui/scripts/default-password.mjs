// The digest by which the page recognises the build's default password:
// the text comes from TOLVI_DEFAULT_PASSWORD, else from the setting's
// default in the top-level CMakeLists.txt, and only its salted digest goes
// into the page, which anyone may load without a password.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';

export const DEFAULT_PASSWORD_SALT = 'tolvi-default-password:';

export function defaultPassword() {
  if (process.env.TOLVI_DEFAULT_PASSWORD !== undefined) return process.env.TOLVI_DEFAULT_PASSWORD;
  const cmake = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
  const m = /set\(TOLVI_DEFAULT_PASSWORD\s+"([^"]*)"/.exec(cmake);
  if (!m) throw new Error('CMakeLists.txt sets no TOLVI_DEFAULT_PASSWORD; set it in the environment');
  return m[1];
}

// The page holds "admin:<password>" as base64 of its UTF-8 bytes.
export function defaultPasswordDigest() {
  const token = Buffer.from(`admin:${defaultPassword()}`, 'utf8').toString('base64');
  return createHash('sha256').update(DEFAULT_PASSWORD_SALT + token, 'utf8').digest('hex');
}
