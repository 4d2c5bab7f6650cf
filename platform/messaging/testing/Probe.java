// A JMS consumer for tests: reports what a JMS application receives from the broker.
//
// Run with the JRE's source launcher on Debian's ActiveMQ client jars:
//   java -cp <activemq-client, geronimo-jms, geronimo-j2ee-management, hawtbuf, slf4j-api> \
//     Probe.java <broker URL> <user> <queue|topic> <name> <count> <idle ms>
// The password comes from the environment variable LUMO_PROBE_PASSWORD, never from the command line.
// Output, one line each, tab-separated:
//   READY                               once the consumer is subscribed
//   MESSAGE <kind> <mode> <JMSType> <body as base64 of UTF-8> [<property>=<value> ...]
//     kind: TextMessage, BytesMessage, MapMessage, ObjectMessage, StreamMessage or Message;
//     mode: PERSISTENT or NON_PERSISTENT; JMSType "-" when unset; body "-" for no text body
//   END <messages received>
// It stops after <count> messages (0: no limit) or after <idle ms> without a message.
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Base64;
import java.util.Collections;
import java.util.Enumeration;
import java.util.List;
import javax.jms.BytesMessage;
import javax.jms.Connection;
import javax.jms.DeliveryMode;
import javax.jms.Destination;
import javax.jms.MapMessage;
import javax.jms.Message;
import javax.jms.MessageConsumer;
import javax.jms.ObjectMessage;
import javax.jms.Session;
import javax.jms.StreamMessage;
import javax.jms.TextMessage;
import org.apache.activemq.ActiveMQConnectionFactory;

public class Probe {
  private static String kind(Message m) {
    if (m instanceof TextMessage) return "TextMessage";
    if (m instanceof BytesMessage) return "BytesMessage";
    if (m instanceof MapMessage) return "MapMessage";
    if (m instanceof ObjectMessage) return "ObjectMessage";
    if (m instanceof StreamMessage) return "StreamMessage";
    return "Message";
  }

  public static void main(String[] args) throws Exception {
    if (args.length != 6) {
      System.err.println("usage: Probe <broker URL> <user> <queue|topic> <name> <count> <idle ms>");
      System.exit(2);
    }
    String password = System.getenv("LUMO_PROBE_PASSWORD");
    int limit = Integer.parseInt(args[4]);
    long idleMs = Long.parseLong(args[5]);
    ActiveMQConnectionFactory factory = new ActiveMQConnectionFactory(args[0]);
    Connection connection = factory.createConnection(args[1], password);
    int received = 0;
    try {
      connection.start();
      Session session = connection.createSession(false, Session.AUTO_ACKNOWLEDGE);
      Destination destination = args[2].equals("topic") ? session.createTopic(args[3])
                                                         : session.createQueue(args[3]);
      MessageConsumer consumer = session.createConsumer(destination);
      System.out.println("READY");
      System.out.flush();
      while (limit == 0 || received < limit) {
        Message m = consumer.receive(idleMs);
        if (m == null) break;
        ++received;
        StringBuilder line = new StringBuilder("MESSAGE\t");
        line.append(kind(m)).append('\t');
        line.append(m.getJMSDeliveryMode() == DeliveryMode.PERSISTENT ? "PERSISTENT" : "NON_PERSISTENT");
        line.append('\t').append(m.getJMSType() == null ? "-" : m.getJMSType()).append('\t');
        String text = m instanceof TextMessage ? ((TextMessage) m).getText() : null;
        line.append(text == null ? "-"
            : Base64.getEncoder().encodeToString(text.getBytes(StandardCharsets.UTF_8)));
        List<String> names = new ArrayList<>();
        for (Enumeration<?> e = m.getPropertyNames(); e.hasMoreElements();) {
          names.add((String) e.nextElement());
        }
        Collections.sort(names);
        for (String name : names) {
          line.append('\t').append(name).append('=').append(m.getObjectProperty(name));
        }
        System.out.println(line);
        System.out.flush();
      }
    } finally {
      connection.close();
    }
    System.out.println("END\t" + received);
  }
}
