// The page's views, in the order of the side menu, each at "#/<id>".
import type { ComponentType } from 'preact';
import { Batteries } from './batteries';
import { Buses } from './buses';
import { Console } from './console';
import { Cpu } from './cpu';
import { Devices } from './devices';
import { Disks } from './disks';
import { Fans } from './fans';
import { Gpio } from './gpio';
import { Overview } from './overview';
import { Sensors } from './sensors';
import { Settings } from './settings';
import { Smbus } from './smbus';
import { Storage } from './storage';
import { Watchdog } from './watchdog';

export interface Route {
  id: string;
  title: string;
  icon: string; // SVG path data on a 24 × 24 grid, drawn as a stroke
  view: ComponentType;
  tools?: boolean; // listed apart, after the hardware views
}

export const ROUTES: Route[] = [
  { id: 'overview', title: 'Overview', icon: 'M3 12h4l3-8 4 16 3-8h4', view: Overview },
  { id: 'cpu', title: 'CPU and memory', icon: 'M7 7h10v10H7zM9 3v4M15 3v4M9 17v4M15 17v4M3 9h4M3 15h4M17 9h4M17 15h4', view: Cpu },
  { id: 'sensors', title: 'Sensors', icon: 'M10 14V5a2 2 0 1 1 4 0v9a4 4 0 1 1-4 0z', view: Sensors },
  { id: 'fans', title: 'Fans', icon: 'M12 12m-2 0a2 2 0 1 0 4 0a2 2 0 1 0-4 0M12 10c0-4 1-7 4-7s2 5-4 7M14 12c4 0 7 1 7 4s-5 2-7-4M12 14c0 4-1 7-4 7s-2-5 4-7M10 12c-4 0-7-1-7-4s5-2 7 4', view: Fans },
  { id: 'disks', title: 'Disks', icon: 'M4 6c0-1.7 3.6-3 8-3s8 1.3 8 3v12c0 1.7-3.6 3-8 3s-8-1.3-8-3zM4 6c0 1.7 3.6 3 8 3s8-1.3 8-3M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3', view: Disks },
  { id: 'batteries', title: 'Batteries', icon: 'M3 8h15v8H3zM18 11h3v2h-3M6 11v2M9 11v2', view: Batteries },
  { id: 'devices', title: 'Displays and devices', icon: 'M3 4h18v12H3zM8 20h8M12 16v4', view: Devices },
  { id: 'storage', title: 'Storage', icon: 'M5 3h10l4 4v14H5zM9 3v5h6V3M8 13h8M8 17h8', view: Storage },
  { id: 'buses', title: 'I2C and SPI', icon: 'M4 7h16M4 17h16M8 7v10M16 7v10', view: Buses },
  { id: 'smbus', title: 'SMBus', icon: 'M4 12h16M7 8v8M12 8v8M17 8v8', view: Smbus },
  { id: 'gpio', title: 'GPIO', icon: 'M6 3v6M12 3v6M18 3v6M4 9h16v6H4zM6 15v6M12 15v6M18 15v6', view: Gpio },
  { id: 'watchdog', title: 'Watchdog and power', icon: 'M12 3v9M6.3 6.3a8 8 0 1 0 11.4 0', view: Watchdog },
  { id: 'console', title: 'Call console', icon: 'M4 5h16v14H4zM7 9l3 3-3 3M12 15h5', view: Console, tools: true },
  { id: 'settings', title: 'Settings', icon: 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9 7 7M17 17l2.1 2.1M4.9 19.1 7 17M17 7l2.1-2.1', view: Settings, tools: true },
];

export function routeFromHash(): Route {
  const id = location.hash.replace(/^#\/?/, '').split('?')[0];
  return ROUTES.find((r) => r.id === id) ?? ROUTES[0];
}

export function Icon({ path }: { path: string }) {
  return (
    <svg viewBox="0 0 24 24" aria-hidden="true">
      <path d={path} />
    </svg>
  );
}
