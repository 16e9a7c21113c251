import { useState } from 'preact/hooks';
import { P, recs, type Value } from '../api';
import { fromBase64, hexNumber, toHex } from '../bytes';
import { Card, countedList, Meter, Pending, useLoad } from '../ui';
import { fmtKiB } from './units';
import smart from '../../../src/common/smart_attributes.json';

// The standard ATA names of the attribute IDs; a vendor may use an ID otherwise.
const SMART_NAMES = new Map(smart.attributes.map((a) => [a.id, a]));

// The six raw bytes in record order, and read as a little-endian number, the
// usual order of SMART raw values.
function rawValue(v: Value) {
  const bytes = fromBase64(typeof v === 'string' ? v : '');
  let n = 0;
  for (let i = bytes.length - 1; i >= 0; i--) n = n * 256 + bytes[i];
  return { hex: toHex(bytes), n };
}

function Smart({ diskNr }: { diskNr: number }) {
  const l = useLoad(
    async (c) => {
      const n = (await c('TolviGetDiskDriveSMARTAttrCount', P({ diskNr }))).expect().num('attrCount');
      const r = (
        await c('TolviGetDiskDriveSMARTAttrs', P({ diskNr, attrCount: Math.min(Math.max(n, 0), 512) }))
      ).expect();
      return recs(r.get('attrs'));
    },
    [diskNr],
  );
  return (
    <Pending l={l}>
      {(attrs) =>
        attrs.length === 0 ? (
          <div class="muted">No SMART attributes reported.</div>
        ) : (
          <table class="table" data-testid={`smart-${diskNr}`}>
            <thead>
              <tr>
                <th>ID</th>
                <th>Attribute</th>
                <th>Flags</th>
                <th>Value</th>
                <th>Worst</th>
                <th>Raw bytes</th>
                <th>Raw value</th>
              </tr>
            </thead>
            <tbody>
              {attrs.map((a, i) => {
                const raw = rawValue(a.rawValue);
                const known = SMART_NAMES.get(Number(a.attrID));
                return (
                  <tr key={i}>
                    <td>
                      {String(a.attrID)} <span class="muted small">{hexNumber(Number(a.attrID), 2)}</span>
                    </td>
                    <td data-smart-name={known?.name}>
                      {known ? (
                        <>
                          {known.description} <span class="muted small mono">{known.name}</span>
                        </>
                      ) : (
                        <span class="muted">vendor-specific</span>
                      )}
                    </td>
                    <td>{hexNumber(Number(a.statusFlags), 4)}</td>
                    <td>{String(a.attrValue)}</td>
                    <td>{String(a.worstValue)}</td>
                    <td class="mono">{raw.hex}</td>
                    <td>{raw.n}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )
      }
    </Pending>
  );
}

export function Disks() {
  const drives = useLoad((c) => countedList(c, 'TolviGetDiskDriveCount', 'diskDriveCount', 'TolviGetDiskDriveList', 'diskDrives'));
  const parts = useLoad((c) =>
    countedList(c, 'TolviGetDiskDrivePartitionCount', 'diskPartitionCount', 'TolviGetDiskDrivePartitionList', 'pDiskPartitionData'),
  );
  const [smartOf, setSmartOf] = useState<number | null>(null);
  return (
    <div class="grid">
      <Card title="Drives" wide sub={drives.data && `${drives.data.length} drives`}>
        <Pending l={drives}>
          {(list) => (
            <table class="table">
              <thead>
                <tr>
                  <th>#</th>
                  <th>Name</th>
                  <th>Model</th>
                  <th>Serial number</th>
                  <th>Size</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {list.map((d, i) => (
                  <tr key={i} class={smartOf === i ? 'current' : ''}>
                    <td>{i}</td>
                    <td>{String(d.name)}</td>
                    <td>{String(d.model)}</td>
                    <td>{String(d.diskSerialNumber)}</td>
                    <td>{fmtKiB(Number(d.size))}</td>
                    <td class="right">
                      <button class="small" onClick={() => setSmartOf(i)} data-testid={`smart-open-${i}`}>
                        SMART
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </Pending>
      </Card>
      {smartOf !== null && (
        <Card
          title={`SMART attributes of drive ${smartOf}`}
          wide
          actions={
            <button class="ghost small" onClick={() => setSmartOf(null)}>
              Close
            </button>
          }
        >
          <Smart diskNr={smartOf} />
        </Card>
      )}
      <Card title="Partitions" wide sub={parts.data && `${parts.data.length} partitions`}>
        <Pending l={parts}>
          {(list) => (
            <table class="table">
              <thead>
                <tr>
                  <th>Name</th>
                  <th>File system</th>
                  <th>Size</th>
                  <th>Free</th>
                  <th>Used</th>
                </tr>
              </thead>
              <tbody>
                {list.map((p, i) => {
                  const size = Number(p.partitionSize);
                  const free = Number(p.freeSpace);
                  return (
                    <tr key={i}>
                      <td>{String(p.name)}</td>
                      <td>{String(p.fsType)}</td>
                      <td>{fmtKiB(size)}</td>
                      <td>{fmtKiB(free)}</td>
                      <td style={{ minWidth: '120px' }}>
                        <Meter value={size - free} max={size} />
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
        </Pending>
      </Card>
    </div>
  );
}
