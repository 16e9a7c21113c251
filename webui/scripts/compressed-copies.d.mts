import type { Plugin } from 'vite';
export function compressedCopies(): Plugin;
export function files(dir: string): string[];
