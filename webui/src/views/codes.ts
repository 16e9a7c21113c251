// Codes whose meaning the board's library defines, not the service. The names
// here are those of the simulated board; a code the page does not know is
// shown as its number, so a board whose library numbers differently still
// shows the truth.
function namer(names: Record<number, string>, what: string) {
  return (code: number | null | undefined): string => {
    if (code === null || code === undefined) return '';
    return names[code] ? names[code] : `${what} ${code}`;
  };
}

function flags(names: Record<number, string>) {
  return (code: number | null | undefined): string => {
    if (code === null || code === undefined) return '';
    const set = Object.entries(names)
      .filter(([bit]) => code & Number(bit))
      .map(([, name]) => name);
    return `${set.join(', ') || 'none'} (${code})`;
  };
}

export const DIRECTION_IN = 1;
export const DIRECTION_OUT = 0;
export const directionName = namer({ [DIRECTION_IN]: 'input', [DIRECTION_OUT]: 'output' }, 'direction');

export const FAN_MANUAL = 0;
export const FAN_MANUAL_RPM = 1;
export const FAN_THERMAL_CRUISE = 2;
export const fanModeName = namer(
  { [FAN_MANUAL]: 'manual', [FAN_MANUAL_RPM]: 'manual speed', [FAN_THERMAL_CRUISE]: 'thermal cruise' },
  'mode',
);
export const fanPowerModeName = namer({ 0: 'voltage drive', 1: 'PWM drive' }, 'power mode');

export const batteryPowerStateName = namer({ 0: 'on battery', 1: 'external power' }, 'power state');
export const batteryChargeStateName = flags({ 1: 'high', 2: 'low', 4: 'critical', 8: 'charging' });
