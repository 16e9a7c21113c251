// What the page says about passwords: whether a board still takes the build's
// default one (the page carries only its salted digest), and the least it
// takes as a new one. The service itself takes any password.
import { sha256 } from '@noble/hashes/sha2.js';
import { toHex, utf8 } from './bytes';

declare const __DEFAULT_PASSWORD_DIGEST__: string;
declare const __DEFAULT_PASSWORD_SALT__: string;

export const MIN_PASSWORD_LENGTH = 8;

const known = new Map<string, boolean>();

// Whether the session's credentials are the build's default password.
export function isDefaultPassword(token: string): boolean {
  let v = known.get(token);
  if (v === undefined) {
    v = toHex(sha256(utf8(__DEFAULT_PASSWORD_SALT__ + token)), '') === __DEFAULT_PASSWORD_DIGEST__;
    known.set(token, v);
  }
  return v;
}

// Why a new password is refused, or '' when it is taken.
export function newPasswordProblem(password: string): string {
  const length = [...password].length;
  if (length === 0) return 'The new password is empty.';
  if (length < MIN_PASSWORD_LENGTH) {
    return `The new password has ${length} characters; it needs at least ${MIN_PASSWORD_LENGTH}.`;
  }
  return '';
}
