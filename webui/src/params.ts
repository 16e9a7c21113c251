// Every parameter's C type and range, from the call catalogue: the service
// narrows an integer to its C type without a word (256 as a uint8_t is 0), so
// the page checks each value before it sends it.
import catalogue, { type Param } from 'tolvi-calls';

type IntParam = Extract<Param, { kind: 'int' }>;

const INT_PARAMS = new Map<string, IntParam>();
for (const c of catalogue.calls) {
  for (const p of c.params) if (p.kind === 'int') INT_PARAMS.set(`${c.name}.${p.name}`, p);
}

export function intParam(call: string, name: string): IntParam | undefined {
  return INT_PARAMS.get(`${call}.${name}`);
}

// The values a parameter takes: its C type's range, and for a record count or
// a data length the service's limit below it.
// A count or a length below zero is never meant, whatever its C type holds.
export function accepted(p: IntParam): { min: number; max: number } {
  const max = p.limit !== undefined && p.rule !== 'cut' ? Math.min(p.max, p.limit) : p.max;
  const min = p.role === 'value' ? p.min : Math.max(p.min, 0);
  return { min, max };
}

export function rangeText(p: IntParam): string {
  const { min, max } = accepted(p);
  return `${p.type}, ${min} to ${max}`;
}

// Why the value is not sent as it is, or '' when it fits.
export function misfit(call: string, name: string, value: number): string {
  const p = intParam(call, name);
  if (!p) return '';
  const { min, max } = accepted(p);
  if (value >= min && value <= max) return '';
  const over = value > p.max || value < p.min;
  if (over) return `${name}: ${value} does not fit ${p.type} (${min} to ${max}); the board would get another value`;
  return `${name}: ${value} is out of range (${min} to ${max})`;
}
