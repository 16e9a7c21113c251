export const DEFAULT_PASSWORD_SALT: string;
export function defaultPassword(): string;
export function defaultPasswordDigest(): string;
