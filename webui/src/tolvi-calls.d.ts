// The call catalogue that the build writes from the service's call rows
// (build/tolvi-calls.json); vite.config.ts resolves the module to that file.
declare module 'tolvi-calls' {
  export type IntType = 'int8_t' | 'uint8_t' | 'uint16_t' | 'int32_t' | 'uint32_t';
  export type Param =
    | {
        name: string;
        kind: 'int';
        type: IntType;
        min: number;
        max: number;
        role: 'value' | 'count' | 'length';
        rule?: 'signed' | 'unsigned' | 'cut';
        limit?: number;
        of?: string[];
      }
    | { name: string; kind: 'base64' | 'readRequest'; length: string };
  export type Out =
    | { name: string; kind: 'int'; type: IntType }
    | { name: string; kind: 'record'; record: string }
    | { name: string; kind: 'records'; record: string; count: string }
    | { name: string; kind: 'bytes'; length?: string; size?: number };
  export interface Call {
    name: string;
    family: string;
    params: Param[];
    outs: Out[];
  }
  export interface Field {
    name: string;
    type: IntType | 'text' | 'float' | 'bytes';
    size?: number;
  }
  export interface Status {
    value: number;
    name?: string;
    from: 'service' | 'library';
    reporting: boolean;
    label: string;
    meaning: string;
  }
  export interface Catalogue {
    format: number;
    limits: { maxListRecords: number; maxDataLength: number };
    kinds: Record<string, string>;
    statuses: Status[];
    families: { name: string; title: string }[];
    records: Record<string, Field[]>;
    calls: Call[];
  }
  const catalogue: Catalogue;
  export default catalogue;
}
