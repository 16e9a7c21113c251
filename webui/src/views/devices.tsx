import { useState } from 'preact/hooks';
import { P } from '../api';
import { hexNumber } from '../bytes';
import { fmtLinkSpeed } from './units';
import { Card, IntField, NoneRow, Pending, countedList, forEachIndex, useAction, useInts, useLoad } from '../ui';

function Display({ displayNr, value, reload }: { displayNr: number; value: number | Error; reload: () => void }) {
  const f = useInts({ backlight: value instanceof Error ? 0 : value });
  const [slide, setSlide] = useState<number | null>(null);
  const [act, busy] = useAction();
  const set = async (backlight: number) => {
    if (await act(`Backlight of display ${displayNr}`, (c) => c('TolviSetBacklightValue', P({ displayNr, backlight })))) {
      setSlide(null);
      reload();
    }
  };
  const now = value instanceof Error ? null : value;
  return (
    <tr data-display={displayNr}>
      <td>{displayNr}</td>
      <td data-testid={`backlight-${displayNr}`}>{now === null ? (value as Error).message : now}</td>
      <td style={{ minWidth: '220px' }}>
        <div class="row" style={{ marginTop: 0, alignItems: 'center' }}>
          <input
            type="range"
            min={0}
            max={Math.max(100, now ?? 0)}
            value={slide ?? now ?? 0}
            aria-label={`Backlight of display ${displayNr}`}
            onInput={(e) => setSlide(Number((e.target as HTMLInputElement).value))}
            onChange={(e) => set(Number((e.target as HTMLInputElement).value))}
            disabled={busy}
          />
        </div>
      </td>
      <td>
        <div class="row" style={{ marginTop: 0 }}>
          <IntField call="TolviSetBacklightValue" label="Value" name="backlight" value={f.vals.backlight} onInput={f.set('backlight')} width="6em" />
          <button disabled={busy} onClick={() => set(f.read('backlight'))} data-testid={`backlight-${displayNr}-set`}>
            Set
          </button>
        </div>
      </td>
    </tr>
  );
}

function Displays() {
  const l = useLoad(async (c) => {
    const n = (await c('TolviGetDisplayCount')).expect().num('displayCount');
    return forEachIndex(n, async (displayNr) =>
      (await c('TolviGetBacklightValue', P({ displayNr }))).expect().num('backlight'),
    );
  });
  return (
    <Card title="Displays" sub="backlight values in the board's own range" wide>
      <Pending l={l}>
        {(list) =>
          list.length === 0 ? (
            <div class="muted">No displays reported.</div>
          ) : (
            <table class="table">
              <thead>
                <tr>
                  <th>Display</th>
                  <th>Backlight</th>
                  <th>Adjust</th>
                  <th>Exact value</th>
                </tr>
              </thead>
              <tbody>
                {list.map((v, i) => (
                  <Display key={i} displayNr={i} value={v} reload={l.reload} />
                ))}
              </tbody>
            </table>
          )
        }
      </Pending>
    </Card>
  );
}

function Network() {
  const l = useLoad((c) =>
    countedList(c, 'TolviGetNetworkDeviceCount', 'networkDeviceCount', 'TolviGetNetworkDeviceList', 'networkDevices'),
  );
  return (
    <Card title="Network devices" wide>
      <Pending l={l}>
        {(list) => (
          <table class="table">
            <thead>
              <tr>
                <th>Device</th>
                <th>IP address</th>
                <th>MAC address</th>
                <th>Speed</th>
              </tr>
            </thead>
            <tbody>
              {list.map((d, i) => (
                <tr key={i}>
                  <td>{String(d.deviceName)}</td>
                  <td class="mono">{String(d.ip)}</td>
                  <td class="mono">{String(d.mac)}</td>
                  <td>{fmtLinkSpeed(Number(d.speed))}</td>
                </tr>
              ))}
              <NoneRow when={list.length === 0} columns={4}>
                No network devices reported.
              </NoneRow>
            </tbody>
          </table>
        )}
      </Pending>
    </Card>
  );
}

const hex = (n: number, w: number) => (n >>> 0).toString(16).padStart(w, '0');
const pciLocation = (domain: number, bus: number, slot: number, funct: number) =>
  `${hex(domain, 4)}:${hex(bus, 2)}:${hex(slot, 2)}.${hex(funct, 1)}`;

function Pci() {
  const l = useLoad((c) => countedList(c, 'TolviGetPciDeviceCount', 'pciDeviceCount', 'TolviGetPciDeviceList', 'pciDevices'));
  return (
    <Card title="PCI devices" wide>
      <Pending l={l}>
        {(list) => (
          <table class="table">
            <thead>
              <tr>
                <th>Location</th>
                <th>Vendor : device</th>
                <th>Class</th>
                <th>Device</th>
                <th>Vendor</th>
              </tr>
            </thead>
            <tbody>
              {list.map((d, i) => (
                <tr key={i}>
                  <td class="mono">
                    {pciLocation(Number(d.domain), Number(d.bus), Number(d.slot), Number(d.funct))}
                  </td>
                  <td class="mono">
                    {hex(Number(d.vendorId), 4)}:{hex(Number(d.deviceId), 4)}
                  </td>
                  <td>
                    {String(d.className)} <span class="muted mono small">{hexNumber(Number(d.classId), 6)}</span>
                  </td>
                  <td>{String(d.deviceName)}</td>
                  <td>{String(d.vendorName)}</td>
                </tr>
              ))}
              <NoneRow when={list.length === 0} columns={5}>
                No PCI devices reported.
              </NoneRow>
            </tbody>
          </table>
        )}
      </Pending>
    </Card>
  );
}

export function Devices() {
  return (
    <div class="grid">
      <Displays />
      <Network />
      <Pci />
    </div>
  );
}
